// The whole GPU layer in one include.
#pragma once

#include "gpu/src/adapter.hpp"
#include "gpu/src/buffer.hpp"
#include "gpu/src/device.hpp"
#include "gpu/src/encoder.hpp"
#include "gpu/src/error.hpp"
#include "gpu/src/events.hpp"
#include "gpu/src/format.hpp"
#include "gpu/src/handle.hpp"
#include "gpu/src/pipeline.hpp"
#include "gpu/src/queue.hpp"
#include "gpu/src/readback.hpp"
#include "gpu/src/shader.hpp"
#include "gpu/src/texture.hpp"
