// Callbacks of the Properties window whose behaviour comes later; each entry goes when its
// real callback lands.
#include "shell/shell.hpp"

