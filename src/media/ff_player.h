#pragma once
#include "media/player/ff_player.h"
