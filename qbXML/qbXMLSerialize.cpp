// Object serialization: filled in below.
#include "qbXML/qbXML.h"
