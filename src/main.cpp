// The Wrenfold desktop app.
#include "run.hpp"

int main() { wrenfold::run(); }
