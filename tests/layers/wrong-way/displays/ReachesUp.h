#pragma once

// A display header that reaches up into the model: the check must refuse it.
#include "model/AppModel.h"
