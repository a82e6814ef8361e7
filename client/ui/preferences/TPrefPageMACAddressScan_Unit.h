// The preferences page "MAC Address Scan" (the product): "MAC Retrieving Methods".
#pragma once

#include "TBasePreferencePage_Frame.h"

class TPrefPageMACAddressScan : public TBasePreferencePageFrame {
  Q_OBJECT

 public:
  explicit TPrefPageMACAddressScan(QWidget* Parent = nullptr);
};
