/*
 * Gives emitters and receivers the same hub object to connect on.
 */
#include "main/CEventHub.h"

#include "Common/LazyInstance.h"

CGlobalEvent* CGlobalEvent::getInstance() { return Common::LazyInstance<CGlobalEvent>::get(); }
