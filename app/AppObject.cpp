// The one application object, in the program alone: the tests link the
// dialogs without it.
#include "VantorelApp.h"

CVantorelApp theApp;
