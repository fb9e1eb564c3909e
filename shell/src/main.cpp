/*
 * Starts the program; control does not come back from run.
 */
#include "run.hpp"

int main() {
    zemtora::run();
}
