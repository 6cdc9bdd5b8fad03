#include "services/session_service.h"
