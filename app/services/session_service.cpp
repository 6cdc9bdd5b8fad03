#include "session_service.h"
