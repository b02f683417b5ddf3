"""A first look at the compiled module: its version, public names and the exception
classes it shares with the reference library."""
import quorbel_plexanth as qp
import plexanth.exception

print("quorbel_plexanth", qp.__version__)
print(len(qp.__all__), "public names, the first:", ", ".join(qp.__all__[:3]))
assert qp.PlexanthNoPath is plexanth.exception.PlexanthNoPath
try:
    raise qp.PlexanthNoPath("no path between a and b")
except plexanth.exception.PlexanthUnfeasible as e:
    print("caught", type(e).__name__ + ":", e)
