// The client's class registrations, made once at start before the
// application object: the executer class of its worker threads, the
// control server's interfaces, the factories of the core's managers and
// the pages of the preferences dialog.
#pragma once

void RegisterClientClasses();
