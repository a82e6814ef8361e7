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
//   interfaces GETTER (the catalogue's interfaces its introspection lists) |
//   prefs-set GROUP PARAMETER VALUE... (see FakeOperationsLines.h) |
//   answer IFACE.METHOD [hr=0x...] [NAME=VALUE...] [delay=MS|never] [exit] |
//   answer-next IFACE.METHOD ... (the same for one callback only; such
//     answers go out in the order given, before the standing answer) |
//   expect N IFACE.METHOD [timeout=MS] (exit 3 on time-out) | sleep MS
// The lines that belong to a reply or a callback (the connection's id, the
// decoded payloads) come before it, so a test that has seen the reply or
// callback line finds them written.
// Callbacks answer S_OK with zero or empty out values unless told otherwise:
// NAME=VALUE sets the out parameter NAME (a number, or text, quoted when it
// holds blanks); with exit the process prints "exit" and ends with 0 once
// that answer has gone out.
// As root, --as UID:GID[,GID...] runs the client under that account.
// Task payload lines and decoded replies: FakeTaskLines.h; the run-now
// action payload line: FakeActionLines.h.
#pragma once

#include <istream>
#include <string>

// Drops this process to the account "UID:GID[,GID...]" (primary group
// first); false with a reason when that is malformed, the process is not
// root, or the change fails.
bool RunAsAccount(const std::string& Account, std::string& Error);

// Runs the script; the process's exit code.
int RunFakeClient(std::istream& Script);
