#include "EnterProxyCredentials_Form.h"
