// The test stand-in for the control server's client: a script of lines
// drives one client (one bus connection) against the running server, and
// every event prints one flushed line:
//   connection ID
//   reply METHOD 0xHHHHHHHH OUT... [error text]
//   callback SEQ IFACE.METHOD ARG...
// Script lines: connect | get GETTER | open | close [ID] |
//   sink GETTER IFACE [id=N] | unsink GETTER IFACE [id=N] |
//   call GETTER METHOD ARG... (i:5 s:"text" d:45000.5 b:1 null ay:0A0B) |
//   keep NAME GETTER METHOD ARG... (NAME then stands for the first object
//     the call gave out, wherever a GETTER goes) |
//   mirror GETTER links|queue|entries|log (a controller's initial data,
//     one "node ID PARENT ..." line per record) |
//   answer IFACE.METHOD [hr=0x...] [delay=MS|never] |
//   expect N IFACE.METHOD [timeout=MS] (exit 3 on time-out) | sleep MS
// Callbacks answer S_OK with zero or empty out values unless told otherwise.
#pragma once

#include <istream>

// Runs the script; the process's exit code.
int RunFakeClient(std::istream& Script);
