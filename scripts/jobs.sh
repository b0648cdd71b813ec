# Sourced by the scripts that run work side by side: sets jobs to RYZO_JOBS when that is a
# whole number of at least 1, else to the number of processors.
if [ -n "${RYZO_JOBS:-}" ]; then
    if ! [[ $RYZO_JOBS =~ ^[1-9][0-9]*$ ]]; then
        echo "RYZO_JOBS must be a whole number of at least 1 (it is \"$RYZO_JOBS\")" >&2
        exit 2
    fi
    jobs=$RYZO_JOBS
else
    jobs=$(nproc)
fi
