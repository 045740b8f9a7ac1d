// opmtool info FILE: the module's figures as the player sees them after loading, one per
// line: "divisor N", "length N", "loop N", "streams S0 ... S18".
#include <cstdio>

#include "opmtool.h"

int cmd_info(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') return opmtool_usage("info");
    static module_file_t m;
    if (!module_file_load(argv[1], &m.image)) return 1;
    const int r = module_file_open(&m);
    if (r != 0) {
        printf("load %d\n", r);
        return 1;
    }
    const unsigned divisor = m.ctx.header.timer_divisor;
    int loop = 0;
    const int length = opmplay_get_length(&m.ctx, &loop);
    printf("divisor %u\nlength %d\nloop %d\nstreams", divisor, length, loop);
    for (const opmplay_channel_context_t& ch : m.ctx.channel) printf(" %u", unsigned(ch.end - ch.data));
    printf("\n");
    return 0;
}
