#include "services/notifier.h"
