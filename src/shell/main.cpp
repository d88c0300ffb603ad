// The Wrenfold desktop app.
#include "shell/window/run.hpp"

int main() { wrenfold::run(); }
