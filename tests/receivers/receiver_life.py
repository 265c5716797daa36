"""What the test receivers share: they tell their port on the first line of standard output and in
DIR/port (written whole), and end by themselves once DIR is gone. A test under Wine starts them as
this machine's own programs, through Wine's "start /unix", which hands neither their output nor
their end to the test: it reads the port from the file and removes the folder when done."""
import os
import threading
import time


def announce(directory, port):
    print(port, flush=True)
    with open(os.path.join(directory, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(directory, "port.tmp"), os.path.join(directory, "port"))

    def watch():
        while os.path.isdir(directory):
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
