// QSPACE: reports a drive's free, used and total space, and warns a batch
// file, through the exit code, when the drive is low.
#include "qspace.h"

#include "console/conout.h"
#include "args/helpword.h"
#include "console/screen.h"
#include "console/tones.h"
#include "dos/dos.h"

static const char title_line[] = "QSPACE   Version 1.6    Disk space check for DOS batch files\n";
static const char title_rule[] = "--------------------------------------------------------\n";
static const char reminder[] = "For HELP, enter QSPACE /H\n\n";
static const char drive_line[] = "Space for drive %s --\n";
static const char free_line[] = "    Free  space on drive is %9lld   (%-3.1f Meg)\n";
static const char used_line[] = "    Used  space on drive is %9lld   (%-3.1f Meg)\n";
static const char total_line[] = "    Total space on drive is %9lld   (%-3.1f Meg)\n";
static const char scale_caption[] = "Percent of space used on disk";
static const char stars[] = "***********************************\n";
static const char low_line[] = "***** Disk %s is low on space *****\n";
static const char key_line[] = ">>>>>   Press any key to continue   <<<<<\n";

// The exit code for a drive DOS would not measure.
enum { EXIT_UNMEASURED = 2 };

// The byte counts are formed from the cluster counts in 64 bits, and printed
// as long longs: the 32-bit figures DOS programs of 1987 used overflow on
// any disk of today.
struct DiskFigures {
    int64_t free_bytes;
    int64_t total_bytes;
    int64_t used_bytes;
    int64_t used_pct;
    int64_t free_k;
};

static void set_figures(int64_t cluster, int64_t avail, int64_t total, DiskFigures *fig)
{
    if (avail > total) avail = total;
    fig->free_bytes = avail * cluster;
    fig->total_bytes = total * cluster;
    fig->used_bytes = (total - avail) * cluster;
    fig->used_pct = qspace_used_pct(fig->total_bytes, fig->used_bytes);
    fig->free_k = fig->free_bytes / 1000;
}

// The 16-bit counts of 36h cannot tell a disk past 64 TiB from one of
// 64 TiB, so the extended call of DOS 7 is asked first; an older DOS
// answers only 36h.
static int read_figures(int drive, DiskFigures *fig)
{
    uint32_t avail32, total32, bytes32, sectors32;
    if (os_disk_free_ext(drive, &avail32, &total32, &bytes32, &sectors32) == 0) {
        set_figures((int64_t)sectors32 * bytes32, avail32, total32, fig);
        return 0;
    }
    uint16_t avail, total, bytes_per_sector, sectors_per_cluster;
    if (os_disk_free(drive, &avail, &total, &bytes_per_sector, &sectors_per_cluster) == -1)
        return 1;
    set_figures((int64_t)sectors_per_cluster * bytes_per_sector, avail, total, fig);
    return 0;
}

// Both tests compare signed values, so an equal value gives no warning.
static int is_low(const SpaceOptions *opt, const DiskFigures *fig)
{
    if (opt->warn_pct_set && opt->warn_pct > 100 - fig->used_pct) return 1;
    if (opt->warn_k_set && opt->warn_k > fig->free_k) return 1;
    return 0;
}

// Millions of bytes, worked out in single precision as the figure always
// was, so the one decimal shown rounds the same way.
static double meg(int64_t bytes)
{
    float m = (float)bytes / 1000000.0f;
    return (double)m;
}

static void print_report(const SpaceOptions *opt, const SpaceDrive *drive,
                         const DiskFigures *fig)
{
    if (!opt->no_reminder) {
        con_printf("%s", title_line);
        con_printf("%s", title_rule);
        con_printf("%s", reminder);
    }
    con_printf(drive_line, drive->text);
    con_printf(free_line, (long long)fig->free_bytes, meg(fig->free_bytes));
    con_printf(used_line, (long long)fig->used_bytes, meg(fig->used_bytes));
    con_printf(total_line, (long long)fig->total_bytes, meg(fig->total_bytes));
    con_printf("\n");
}

static void warn(const SpaceOptions *opt, const SpaceDrive *drive)
{
    con_printf("%s", stars);
    con_printf(low_line, drive->text);
    con_printf("%s", stars);
    if (!opt->no_beep) tone_play(TUNE_ALARM);
    con_printf("\n");
    if (!opt->no_pause) {
        con_printf("%s", key_line);
        kbd_pause("");
        con_printf("\n");
    }
}

int qspace_main(int argc, char **argv)
{
    SpaceOptions opt;
    SpaceDrive drive;
    switch (help_word(argc, argv)) {
    case ASKS_VERSION:
        help_version("QSPACE", qspace_help.title);
        return 0;
    case ASKS_HELP:
        help_show(&qspace_help);
        return 0;
    }
    if (qspace_parse(argc, argv, &opt, &drive) == QSPACE_STOP) return 0;

    DiskFigures fig;
    if (read_figures(drive.number, &fig) != 0) {
        // Not a finding about free space, so not 1; but never 0 either, which
        // a batch file reads as "not low" of a drive nobody measured: 2 still
        // takes its IF ERRORLEVEL 1 branch, the safe side. The message is
        // shown even under /M.
        con_printf(qspace_bad_drive_msg, drive.text);
        return EXIT_UNMEASURED;
    }
    int low = is_low(&opt, &fig);
    int show = !opt.quiet || low;
    if (show) print_report(&opt, &drive, &fig);
    if (show && !opt.no_scale) {
        usage_scale(fig.total_bytes, fig.used_bytes, scale_caption);
        con_printf("\n");
    }
    if (low) warn(&opt, &drive);
    return low;
}
