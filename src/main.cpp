#include "base/log.h"

int main() {
    qlog::info("Quelm Client");
    return 0;
}
