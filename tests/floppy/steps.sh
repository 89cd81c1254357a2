# The runs of zedcopy that the emulated PC makes on its floppy drives and
# the host makes on disk images, so that every output of a real drive has
# the output of an image to match. Sourced by both sides (POSIX sh), each of
# which defines:
#   run NAME DRIVE ARG...  runs zedcopy with DRIVE as drive 0 in the current
#                          folder and keeps its output and exit code as NAME
#   zrun NAME ARG...       runs zeddisk the same way (the drive among ARG)
#   keep NAME FILE         keeps a file that a run made, as NAME
#   counted NAME DRIVE ARG...  runs zedcopy as run does, and says how many
#                          syncs it asked for
# and sets DATA to the folder that holds GAMMA, a file to copy onto a disk.

# Each group of runs starts in an empty folder holding a fresh GAMMA.
fresh_folder() {
  rm -rf "$WORK" && mkdir -p "$WORK" && cp "$DATA/GAMMA" "$WORK/" && cd "$WORK"
}

# Every operation, in turn, on a disk that holds ALPHA and BETA.
operations() {  # PREFIX DRIVE
  fresh_folder
  run "$1.list" "$2" /d
  run "$1.read" "$2" ALPHA BETA
  keep "$1.read.ALPHA" ALPHA
  keep "$1.read.BETA" BETA
  run "$1.write" "$2" /w GAMMA
  run "$1.erase" "$2" /e ALPHA
  run "$1.name" "$2" /n FLOPPY
  run "$1.dump" "$2" /o 4 2
  run "$1.header" "$2" /h /r GAMMA
  keep "$1.header.GAMMA" GAMMA
  run "$1.list-after" "$2" /d
}

# Reads that find the sectors only where the drive lays the disk out in the
# Sam geometry: the directory, a data sector and the last sector.
reads() {  # PREFIX DRIVE
  fresh_folder
  run "$1.list" "$2" /d
  run "$1.dump" "$2" /o 4 2
  run "$1.last" "$2" /o 207 10
}

# Formatting and the directory it leaves.
formatting() {  # PREFIX DRIVE
  fresh_folder
  run "$1.format" "$2" /f
  run "$1.list-formatted" "$2" /d
}

# What a drive without a disk answers.
no_disk() {  # PREFIX DRIVE
  fresh_folder
  run "$1.list" "$2" /d
  run "$1.write" "$2" /w GAMMA
  run "$1.format" "$2" /f
}

# zeddisk's everyday commands on a disk that operations() has left holding
# BETA and GAMMA (ALPHA erased), then the disk imaged: a drive read track by
# track, an image copied.
zeddisk_operations() {  # PREFIX DRIVE
  fresh_folder
  zrun "$1.ls" ls -l "$2"
  zrun "$1.check" check "$2"
  zrun "$1.get" get "$2" BETA
  keep "$1.get.BETA" BETA
  zrun "$1.put" put --name DELTA "$2" GAMMA
  zrun "$1.ls-after" ls -l "$2"
  zrun "$1.ls-erased" ls --erased "$2"
  zrun "$1.convert" convert "$2" copy.img
  keep "$1.convert.img" copy.img
}

# zeddisk formatting a disk that holds files, then listing it.
zeddisk_formatting() {  # PREFIX DRIVE
  fresh_folder
  zrun "$1.refused" format "$2"
  zrun "$1.format" format --force --label ZEDDISK "$2"
  zrun "$1.ls" ls -l "$2"
}

# Ten small files copied by one run of /w, its syncs counted (counted is
# run under strace where the side has it), then the directory they leave.
ten_files() {  # PREFIX DRIVE
  fresh_folder
  i=1
  while [ "$i" -le 10 ]; do
    head -c $((2000 + i)) GAMMA >"F$i"
    i=$((i + 1))
  done
  counted "$1.write" "$2" /w F1 F2 F3 F4 F5 F6 F7 F8 F9 F10
  run "$1.list" "$2" /d
}
