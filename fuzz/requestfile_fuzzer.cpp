// The request file qv_req.json: the checks in front of the parser, the validating read and the reading of the
// time span and the version. A request that loads always has a format version.
#include "exchange/jsonrequestloader.h"

#include <QtGlobal>

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

void discardMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

// At namespace scope and outside the C-linkage entry point: the resource's initialiser is declared where it is
// used, and must get the global C++ name it is defined with.
static void initialise()
{
    Q_INIT_RESOURCE(schemas);
    qInstallMessageHandler(&discardMessage);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JsonRequestLoader loader(QString(), nullptr);
    JsonRequest request;
    if (!loader.read(reinterpret_cast<const char*>(data), size, request))
        return 0;
    check(!request.getVersion().isNull());
    return 0;
}
