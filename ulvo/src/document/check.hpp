#pragma once
#include "platform/support/result.hpp"

// Stops the program with `message` when a guarantee of the document's own bookkeeping breaks.
#define ULVO_CHECK(cond, message)                                        \
  do {                                                                   \
    if (!(cond)) ::platform::invariant_failed(message, __FILE__, __LINE__); \
  } while (0)
