/*
 * Hands out one provider shared by the whole process; every call overwrites its storage delegate,
 * so earlier holders of the pointer see the latest one.
 */
#include <data-model-providers/codegen/Instance.h>

namespace chip {
namespace app {

namespace {

class CodegenDataModelProvider : public DataModel::Provider
{
public:
    PersistentStorageDelegate * mPersistentStorage = nullptr;
};

} // namespace

DataModel::Provider * CodegenDataModelProviderInstance(PersistentStorageDelegate * delegate)
{
    static CodegenDataModelProvider provider;
    provider.mPersistentStorage = delegate;
    return &provider;
}

} // namespace app
} // namespace chip
