// The client's class registrations, made once at start before the
// application object: the executer class of its worker threads, the
// control server's interfaces and the factories of the core's managers.
#pragma once

void RegisterClientClasses();
