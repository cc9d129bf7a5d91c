// Panics in one include: the freestanding entry points, the hosted handler,
// panic counting and the hook. Code of the lower layers includes the piece it
// needs (panicking/panic.hpp) instead.
#pragma once

#include <orva/panicking/handler.hpp>
#include <orva/panicking/hook.hpp>
#include <orva/panicking/panic.hpp>
#include <orva/panicking/panic_count.hpp>
