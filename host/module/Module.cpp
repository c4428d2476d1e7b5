// The module library: the host layer and the subsystems below it, linked into one shared object.
