// Keeps the texture library non-empty.
