// The kvpxi program: its arguments as UTF-8, its output prepared, then the client.
#include "ClientMain.h"
#include "ClientPlatform.h"

int main(int argc, char** argv) {
    kvclient::PrepareOutput();
    kvclient::Utf8Arguments arguments(argc, argv);
    return kvclient::RunClient(arguments.Count(), arguments.Values());
}
