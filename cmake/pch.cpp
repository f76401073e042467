// The target that compiles the precompiled headers every other target reuses.
