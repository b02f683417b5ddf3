import quorbel_plexanth._vko as vko

print("quorbel_plexanth._vko", getattr(vko, "__version__", "?"))
