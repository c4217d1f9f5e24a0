// The data-model provider generated from the node's cluster configuration.
#pragma once

#include <app/data-model-provider/Provider.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>

namespace chip {
namespace app {

// The process's one provider; `delegate` keeps its persistent attributes.
DataModel::Provider * CodegenDataModelProviderInstance(PersistentStorageDelegate * delegate);

} // namespace app
} // namespace chip
