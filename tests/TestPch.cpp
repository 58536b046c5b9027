// The source of the object library that owns the tests' precompiled header.
