// The two process-wide objects live in one unit so that their order is fixed: constructed before
// main() in this order, destroyed after main() returns in the reverse order (Konfig first), that
// is after the main window and its worker thread are gone.
#include "config/Konfig.h"
#include "config/ListaElementow.h"

TListaElementow ListaElementow;
TKonfig Konfig;
