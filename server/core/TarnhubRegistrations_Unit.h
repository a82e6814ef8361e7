// What the control server program registers before its entry runs: its
// runnable-executer, database-manager and log-manager classes and its COM
// interfaces.
#pragma once

void RegisterServerClasses();
