// What every detector reader reads, fills and reports; the shared part of the reader road.
#pragma once

#include "core/core.hpp"
