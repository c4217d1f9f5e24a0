// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/cluster-objects.h>
