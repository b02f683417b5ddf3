// The replay driver: runs kept inputs through the fuzz targets without
// libFuzzer (a compiler without it, or the test build).
//   vko_fuzz_replay <target> <file or folder>...
// Every regular file named, and every regular file directly inside a named
// folder, is fed once to the target; a broken invariant aborts the run.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz_common.hpp"

namespace vko_fuzz {

namespace {
std::map<std::string, Entry>& table() {
  static std::map<std::string, Entry> t;
  return t;
}
}  // namespace

Registration::Registration(const char* name, Entry entry) { table()[name] = entry; }

}  // namespace vko_fuzz

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2 || vko_fuzz::table().count(argv[1]) == 0) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets:", argv[0]);
    for (const auto& [name, entry] : vko_fuzz::table()) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const vko_fuzz::Entry entry = vko_fuzz::table()[argv[1]];
  std::vector<fs::path> files;
  for (int i = 2; i < argc; ++i) {
    const fs::path p(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path());
    } else if (fs::is_regular_file(p)) {
      files.push_back(p);
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "%s\n", f.c_str());
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%s: %zu inputs replayed\n", argv[1], files.size());
  return 0;
}
