// The find calls and the program share DOS's one transfer address. The find
// calls want it at their own area; the program may have set it elsewhere
// and may look at it, or make a call that uses it, at any time. Instead of
// setting it and putting it back around every find (four DOS calls where
// one does the work), the find layer leaves it at its area and puts the
// program's back only before a call of the program's that would see the
// difference: os_call tells it of every call first.
#pragma once

#include "dos/dos.h"

// Before each DOS call that goes through os_call.
void dta_before_call(const RegBlock *regs);

// A DOS call made past that bookkeeping: the find layer's own.
int os_call_unwatched(RegBlock *regs);
