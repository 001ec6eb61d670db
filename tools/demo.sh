#!/usr/bin/env bash
# Starts the system on the demo installation in this terminal, creating the
# installation the first time.
#
#   tools/demo.sh BUILD_DIR
#
# KS_DEMO names the installation directory (default: demo/ in the checkout).
# TERMNO chooses this terminal's station (0 to 31, default 0): a second
# terminal started with TERMNO=1 works as another station on the same files.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/demo.sh BUILD_DIR}" && pwd)
bin=$build/bin
demo=${KS_DEMO:-$top/demo}
demo=$(mkdir -p "$demo" && cd "$demo" && pwd)
data=$demo/data/
setup=$bin/ks-setup

# The terminal type of the station records: the set-up utility knows the xterm
# family, screen/tmux and the Linux console.
case "${TERM:-xterm}" in
  linux) terminal=linux ;;
  screen*) terminal=screen ;;
  tmux*) terminal=tmux ;;
  *) terminal=xterm ;;
esac

if [ ! -f "$data/UTCONFIG.DAT" ]; then
  echo "Creating the demo installation in $demo ..."
  mkdir -p "$data" "$demo/print"
  # Path 1: the data files; path 2: the program directory.
  "$setup" install "$data" --terminal "$terminal" --path "$data" --path "$bin/" \
    --company KSIN=01 --company KSAP=01
  "$setup" company "$data" KSIN 01 --name "Demo Trading Company" --title "KS Inventory" --programs 2
  "$setup" company "$data" KSAP 01 --name "Demo Trading Company" --title "KS Payables" --programs 2
  # The ledger and job-cost companies the payables control record links.
  "$setup" company "$data" KSGL 01 --name "Demo Trading Company" --title "General Ledger"
  "$setup" company "$data" KSJC 01 --name "Demo Trading Company" --title "Job Cost"
  # Each module's files with capacities of their own. Inventory category (11)
  # and conversion (13) codes are single bytes.
  "$setup" files "$data" KSIN 01 "$build/files/KSIN00FR.DAT" --capacity 500 --capacity 6=2000 \
    --capacity 11=99 --capacity 12=5000 --capacity 13=50 --capacity 14=33
  # Payables: vendors, invoices, checks, check lines, journal, budget
  # invoices, history (the other numbers are indexes).
  "$setup" files "$data" KSAP 01 "$build/files/KSAP00FR.DAT" --capacity 200 --capacity 3=2000 \
    --capacity 4=1000 --capacity 5=2000 --capacity 6=5000 --capacity 7=200 --capacity 8=5000
  "$setup" files "$data" KSGL 01 "$build/files/KSGL00FR.DAT" --capacity 200 --capacity 5=5000
  "$setup" files "$data" KSJC 01 "$build/files/KSJC00FR.DAT" --capacity 200 --capacity 13=5000
  # Printers 0 and 1 append to files; `ks-setup printer` can map them to a
  # device or a print queue instead.
  "$setup" printer "$data" 0 file "$demo/print/printer0.txt"
  "$setup" printer "$data" 1 file "$demo/print/printer1.txt"
  # A few items, vendors, ledger accounts, work orders and functions, so
  # that the programs have something to show.
  "$setup" demo-items "$data" KSIN 01
  "$setup" demo-items "$data" KSAP 01
  # The receivable company the product categories link to: its file 12 with a
  # few records (a stand-in until the receivable module is installed).
  "$setup" company "$data" KSAR 01 --name "Demo Trading Company" --title "KS Receivables" --programs 2
  "$setup" files "$data" KSAR 01 "$build/files/KSAR00FR.DAT" --capacity 50
  "$setup" demo-receivable "$data" KSAR 01
  "$setup" receivable-link "$data" 01 01
  # The serial history company Purge Sold Serial Items copies purged serials
  # into (a stand-in until that module is installed).
  "$setup" company "$data" KSCI 01 --name "Demo Trading Company" --title "KS Serial History" --programs 2
  "$setup" files "$data" KSCI 01 "$build/files/KSCI00FR.DAT" --capacity 100 --capacity 3=10 --capacity 4=10 \
    --capacity 5=10
  # Import Data's template and data directories with a template and a data
  # file of counts and of receipts.
  "$setup" demo-import "$data" 01 "$demo/import"
fi

export KUSER=$data
export KFILES=$build/files/
export KPROGS=$bin/
export TERMNO=${TERMNO:-0}
# The product menu, started as every executable is: through the loader.
exec "$bin/KSTRMC.EXE" KSTRM.EXE KSTRM.OVR
