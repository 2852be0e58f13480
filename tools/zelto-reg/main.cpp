// zelto-reg: lists, reads, writes, deletes, exports and imports keys and values of the settings
// store ($ZELTO_HOME/registry.db). Run it with --help for the commands.
#include "TZeltoRegTool.h"

int main(int argc, char** argv) {
    TZeltoRegTool tool;
    return tool.Run(argc, argv);
}
