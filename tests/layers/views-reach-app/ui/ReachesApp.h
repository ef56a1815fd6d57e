#pragma once

// A view header that reaches into the application around the views: the check must refuse it.
#include "app/LumivaleApp.h"
