#pragma once

// The whole exception family, and Throw.

#include "qz/kel/exception/Exception.h"
#include "qz/kel/exception/MessageExceptions.h"
#include "qz/kel/exception/PlainExceptions.h"
#include "qz/kel/osdep/OSException.h"
