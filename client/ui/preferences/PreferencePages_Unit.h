// The pages of the preferences dialog, each at its index of the dialog's
// page table; index 11 belongs to the layouts page, registered with it.
#pragma once

void RegisterPreferencePages();
