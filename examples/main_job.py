"""The main job: drive the library from Python."""

import zastpy


def main():
    print(f"zastpy {zastpy.__version__}")


if __name__ == "__main__":
    main()
