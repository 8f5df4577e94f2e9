// Keeps the ramp library non-empty.
