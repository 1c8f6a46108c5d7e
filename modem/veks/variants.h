// The whole library, under the names of its four variants: px_veksAdd_8u_Sfs, w7_veksSqrt_64fc and so on. The data
// pump needs only veks.h.
#pragma once

#include "modem/veks/arith/abs.h"
#include "modem/veks/arith/add_multiply.h"
#include "modem/veks/arith/divide.h"
#include "modem/veks/arith/phase.h"
#include "modem/veks/arith/square_root.h"
#include "modem/veks/core/convert.h"
#include "modem/veks/core/g711.h"
#include "modem/veks/core/memory.h"
#include "modem/veks/core/processor.h"
#include "modem/veks/core/status.h"
#include "modem/veks/filter/dot_product.h"
#include "modem/veks/filter/fir.h"
#include "modem/veks/filter/lms.h"
#include "modem/veks/filter/norm.h"
#include "modem/veks/filter/sampling.h"
#include "modem/veks/filter/statistics.h"
#include "modem/veks/filter/trellis.h"
#include "modem/veks/filter/window.h"
#include "modem/veks/transform/dft.h"
#include "modem/veks/transform/fft.h"
