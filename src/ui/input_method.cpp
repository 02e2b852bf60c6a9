#include "ui/input_method.h"

#include <cstdlib>

namespace {

bool named(const char* var) {
    const char* value = std::getenv(var);
    return value && *value;
}

}  // namespace

void ChooseInputMethod() {
    if (named("GTK_IM_MODULE") || named("XMODIFIERS")) return;
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
}
