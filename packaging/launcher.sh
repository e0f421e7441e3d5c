#!/bin/sh
# Starts the installed program on the shop's shared program folder.
# The folder belongs to the group "memberdesk" (setgid, 2770): with this umask
# everything the program makes there (the database's -wal/-shm companions,
# backups, the settings file) stays readable and writable for the group and
# closed to everyone else.
umask 0007
if [ -z "${MEMBERDESK_FOLDER:-}" ]; then
    MEMBERDESK_FOLDER="@MEMBERDESK_DATA_DIR@"
    # A file this user made without the group's bits (a restored database
    # keeps the permissions of the file it was copied from, say on a USB
    # stick) would shut the other operators out, and only its owner may
    # change that: do it at each start, in the shared folder only.
    find "$MEMBERDESK_FOLDER" -xdev -type f -user "$(id -u)" \( ! -perm -0060 -o -perm /0007 \) \
        -exec chmod g+rw,o-rwx {} + 2>/dev/null
fi
export MEMBERDESK_FOLDER
exec @MEMBERDESK_EXE_DIR@/memberdesk "$@"
