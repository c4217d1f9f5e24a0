// Process entry of tavru-matter-controller.
int main()
{
    return 0;
}
