// The module's one export: the host calls it for each placed source button.
#include "ry_source.h"

ZARN_COMPONENT_EXPORT zarn_client_callback* load_zarn_client_script(zarn_client_callback* host,
                                                                    const char* text) {
    return zarn_script_helper::create<ry_source>(host, text);
}
